# Sources of app/pages (target OruApp).
